(defun fib (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))
(dotimes (i 39) (fib 25))
(unless (= (fib 25) 75025) (kill-emacs 1))
