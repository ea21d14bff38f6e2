'first
(a
 b
