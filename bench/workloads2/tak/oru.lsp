; Takeuchi with its intermediate results in optional locals and the last
; call skipped by a nested cond where it would return its third argument;
; 45 times (tak 18 12 6) through a variable by a do-until driver.
(defun tak (x y z &optional a b)
  (cond ((< y x)
         (setq a (tak (- x 1) y z))
         (setq b (tak (- y 1) z x))
         (cond ((< b a) (tak a b (tak (- z 1) x y)))
               (t (tak (- z 1) x y))))
        (t z)))
(defun tak18 () (tak 18 12 6))
(defun times (f k &optional r)
  (do-until ((< k 1) r)
    (setq r (f))
    (setq k (- k 1))))
(cond ((equal (times 'tak18 45) 7) t) (t (exit 1)))
