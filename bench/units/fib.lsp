; One unit: one call of fib. (fib 20) makes 21891 calls.
(defun fib (n) (cond ((< n 2) n) (t (+ (fib (- n 1)) (fib (- n 2))))))
(setq i 0)
(do-while (< i @N@) (fib 20) (setq i (+ i 1)))
