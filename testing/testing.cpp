// testing.cpp -- anchors the fixture-writer library (writers for JAM bases,
// *.MSG directories, catalogues and tosser files live beside it).
namespace qm::testing {
int LibraryAnchor() { return 0; }
}  // namespace qm::testing
