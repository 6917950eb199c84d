Self::Item
