; Naive recursive fib: 40 times (fib 25).
(defun fib (n) (cond ((< n 2) n) (t (+ (fib (- n 1)) (fib (- n 2))))))
(setq i 0)
(do-while (< i 39) (fib 25) (setq i (+ i 1)))
(cond ((equal (fib 25) 75025) t) (t (exit 1)))
