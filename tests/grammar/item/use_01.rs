use std::{io, fmt::{self, Display as D}};
