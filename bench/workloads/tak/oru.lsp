; Takeuchi: 150 times (tak 18 12 6).
(defun tak (x y z)
  (cond ((< y x) (tak (tak (- x 1) y z) (tak (- y 1) z x) (tak (- z 1) x y)))
        (t z)))
(setq i 0)
(do-while (< i 149) (tak 18 12 6) (setq i (+ i 1)))
(cond ((equal (tak 18 12 6) 7) t) (t (exit 1)))
