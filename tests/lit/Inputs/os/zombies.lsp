(setq i 0)
(do-while (< i 200) (cond ((zerop (fork)) (exit 0))) (setq i (+ i 1)))
i
(progn (setq late (fork)) (cond ((zerop late) (system "sh" "-c" "until [ -e go ]; do sleep 0.01; done") (exit 0))) t)
(system "sh" "-c" "touch go; n=0; until grep -qs '^State:.Z' /proc/$1/status || [ $n = 3000 ]; do sleep 0.02; n=$((n+1)); done; grep -qs '^State:.Z' /proc/$1/status && exit 3; exit 4" "sh" (itoa late))
(close (open "ready" :direction :output))
