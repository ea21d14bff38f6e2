(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))
(do ((i 0 (+ i 1))) ((= i 39)) (fib 25))
(if (not (= (fib 25) 75025)) (quit 1))
(quit)
