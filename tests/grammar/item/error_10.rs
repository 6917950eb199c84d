use;
