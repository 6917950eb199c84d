impl X for {}
