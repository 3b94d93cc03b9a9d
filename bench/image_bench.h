#pragma once

namespace bench {

// A whole installation from the four sample diskettes as 1.44 MB images against the
// same from the four folders, alternately, medians; and what reading every file of a
// diskette image costs against reading the image file once.
int bench_images(int rounds);

}  // namespace bench
