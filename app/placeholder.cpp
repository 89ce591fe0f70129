// Driver pieces live beside this file.
