(defconstant t (cons 1 2))
(defconstant (cons 1 2) (cons 1 2))
(defconstant k (cons 1 2))
(defconstant k (cons 1 2))
