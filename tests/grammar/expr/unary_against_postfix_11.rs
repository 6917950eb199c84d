&raw const x
