(catch (gensym) 1)
(catch (gensym) (car 1))
(catch (gensym) (throw 'x 1))
