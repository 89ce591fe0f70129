// Scene drawing and texture loading live beside this file.
