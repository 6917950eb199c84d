&raw
