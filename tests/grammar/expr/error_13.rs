if (let x = y) {}
