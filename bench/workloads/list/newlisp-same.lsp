; The OruLisp program form for form: loops by while and setq. Here cons
; copies its list argument, so the list grows by push instead; reverse works
; in place, so it reverses a copy.
(define (iota n)
  (setq acc '())
  (while (> n 0) (push n acc) (setq n (- n 1)))
  acc)
(define (one-round)
  (setq a (iota 3000))
  (setq b (reverse (copy a)))
  (setq c (append a b))
  (cond ((and (= (length c) 6000) (member 1500 a) (not (member -1 b))) true)
        (true (exit 1))))
(setq i 0)
(while (< i 200) (one-round) (setq i (+ i 1)))
(exit)
