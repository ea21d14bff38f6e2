; Naive recursive fib, the second argument a local with a default; called
; 15 times through a variable by a do-until driver.
(defun fib (n &optional (m (- n 1)))
  (cond ((< m 1) n)
        (t (+ (fib m) (fib (- m 1))))))
(defun fib25 () (fib 25))
(defun times (f k &optional r)
  (do-until ((< k 1) r)
    (setq r (f))
    (setq k (- k 1))))
(cond ((equal (times 'fib25 15) 75025) t) (t (exit 1)))
