(defun tak (x y z)
  (if (< y x) (tak (tak (- x 1) y z) (tak (- y 1) z x) (tak (- z 1) x y)) z))
(dotimes (i 149) (tak 18 12 6))
(unless (= (tak 18 12 6) 7) (kill-emacs 1))
