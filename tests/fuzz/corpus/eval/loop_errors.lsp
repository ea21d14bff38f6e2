(setq i 0)
(do-while (< i 3) (setq i (+ i 1)) (car 'x))
(do-until ((> i 5) 'done) (setq i (+ i 1)) (car 'x))
(do-while (car 'x))
