unsafe mod m {}
