(defun list (&rest l) l)
(defmacro recur (f &rest args) (cons f args))
(defun d3 (n p) (cond ((< n 1) (list (quote L25) (ccr d3) (ccr (quote d3)) (ccr (cdr (cdr d3))) (cc p))) ((> n 5000) (quote cap)) (t (recur d3 (- n 1) (list n)))))
(catch (quote error-tag) (catch (quote tg) (d3 2091 (list (quote d0)))))
