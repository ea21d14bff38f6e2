; The start-up file. The reader turns #'f into (function f), #!x into
; (quser1 x) and #?x into (quser2 x); these definitions give the hooks meaning.

; #'f is the function that f names.
(df function (f) (symbol-value f))

; #!form shows a form and its value, and returns the value.
(df quser1 (form) (prin1 form) (princ " => ") (prin1 (eval form)))

; #?name is the property list of a symbol.
(df quser2 (name) (symbol-plist name))
