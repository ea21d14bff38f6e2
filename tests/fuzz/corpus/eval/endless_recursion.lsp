(defun f (n) (cond ((< n 1) 0) (t (f (- n 1)) (f (- n 1)))))
(f 60)
