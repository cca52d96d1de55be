// Controls of the file-system helpers' test hooks.
#pragma once

namespace itdb::test {

// true makes every whole-file writer use named temporaries.
void UseNamedTemporariesOnly(bool only);

// Times a directory's names were read, in this process.
unsigned long DirectoryListings();

}  // namespace itdb::test
