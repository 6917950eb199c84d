async {}
