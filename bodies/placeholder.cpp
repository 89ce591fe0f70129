// Player, launcher, chain, emitter and walker bodies live beside this file.
