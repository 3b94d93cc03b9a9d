; Nothing: the command the cycle's application leaves.
org 100h
  ret
