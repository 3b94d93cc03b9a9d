#pragma once

namespace bench {

// A whole installation by the real installer, each a process from its start to its
// end: from the four sample diskettes as 1.44 MB images against the same from the four
// folders, and onto a FAT16 image as C: against a folder; rounds with the order turned
// each round, the median of the rounds' ratios. And what reading every file of a
// diskette image costs against reading the image file once.
int bench_images(int rounds);

}  // namespace bench
