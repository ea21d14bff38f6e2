; One unit: one call of tak. (tak 18 12 6) makes 63609 calls.
(defun tak (x y z)
  (cond ((< y x) (tak (tak (- x 1) y z) (tak (- y 1) z x) (tak (- z 1) x y)))
        (t z)))
(setq i 0)
(do-while (< i @N@) (tak 18 12 6) (setq i (+ i 1)))
