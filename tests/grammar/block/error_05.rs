{ async {} x }
