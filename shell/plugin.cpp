// libBriskWriter.so is assembled from the components; the entry points live
// in brisk_shell (entry_points.cpp), which is linked whole.
