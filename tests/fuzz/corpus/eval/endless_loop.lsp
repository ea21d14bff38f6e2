(setq i 0)
(do-while t (setq i (+ i 1)))
