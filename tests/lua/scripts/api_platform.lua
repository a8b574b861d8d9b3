local T = {}
return T
