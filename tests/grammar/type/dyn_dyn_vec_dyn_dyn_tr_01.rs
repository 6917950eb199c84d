(dyn, &dyn, Vec<dyn>, dyn::Tr)
