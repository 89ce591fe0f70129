// World records, creation, grid, pairs, step, breaking and skin store live beside this file.
