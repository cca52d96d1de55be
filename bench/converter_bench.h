// Benchmarks of the UTF-16LE to UTF-8 converters, iconv and our own.
#pragma once

namespace itdb::bench {

void RegisterConverterBenchmarks();
// One line comparing the two, once both have run.
void PrintConverterSummary();

}  // namespace itdb::bench
