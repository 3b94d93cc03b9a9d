#pragma once

namespace bench {

// copy_file_set of four files, megabytes in all, against cp.
int bench_copy(int megabytes);

}  // namespace bench
