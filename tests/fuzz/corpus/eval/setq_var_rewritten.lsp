(setq code (cons (quote setq) (cons (gensym) (cons (quote (progn (move (cdr code) (quote (x 1))) (cons 1 2))) nil))))
(eval code)
(eval code)
code
(cons 3 4)
