box x
