/* The peer of bpnet-file-bench: FANN 2.2 (floatfann) saving a standard
 * network with fann_save and loading it with fann_create_from_file.
 *
 * Usage: fann-file-peer FOLDER REPETITIONS INPUTS [HIDDEN...] OUTPUTS
 * Prints one line: the median time of a save and of a load, and the file's size. */
#include <floatfann.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

/* Each repetition saves the same randomly weighted network, then loads the file just written. The
   two durations go into separate arrays, sorted after the loop so that a middle value can be taken
   from each. A failed save or load ends the program with status 1 before the result line. */
static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

/* Yields -1, 0 or 1; a difference cut to int would make 0.002 and 0.001 seconds equal. */
static int compare(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    /* Admits two to eight layer sizes, as many as layers holds: argc 11 gives 8. */
    if (argc < 5 || argc - 3 > 8) {
        fprintf(stderr, "usage: fann-file-peer FOLDER REPETITIONS INPUTS [HIDDEN...] OUTPUTS\n");
        return 2;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/bench.net", argv[1]);
    int repetitions = atoi(argv[2]);
    if (repetitions < 1) {
        repetitions = 1;
    }
    unsigned layers[8];
    const unsigned layerCount = (unsigned)(argc - 3);
    for (unsigned i = 0; i < layerCount; ++i) {
        layers[i] = (unsigned)atoi(argv[3 + i]);
    }
    struct fann* ann = fann_create_standard_array(layerCount, layers);
    fann_randomize_weights(ann, -0.1f, 0.1f);
    double* saves = malloc(sizeof(double) * (size_t)repetitions);
    double* loads = malloc(sizeof(double) * (size_t)repetitions);
    for (int r = 0; r < repetitions; ++r) {
        const double start = now();
        if (fann_save(ann, path) != 0) {
            return 1;
        }
        /* One clock reading ends the save and starts the load; freeing the loaded network falls
           outside both spans. */
        const double saved = now();
        struct fann* loaded = fann_create_from_file(path);
        const double end = now();
        if (!loaded) {
            return 1;
        }
        fann_destroy(loaded);
        saves[r] = saved - start;
        loads[r] = end - saved;
    }
    /* Sorted, index repetitions / 2 is the middle of 5 values, and the upper middle one of 4. */
    qsort(saves, (size_t)repetitions, sizeof(double), compare);
    qsort(loads, (size_t)repetitions, sizeof(double), compare);
    struct stat status;
    stat(path, &status);
    printf("save_seconds=%.6f load_seconds=%.6f bytes=%lld\n", saves[repetitions / 2],
           loads[repetitions / 2], (long long)status.st_size);
    remove(path);
    free(saves);
    free(loads);
    fann_destroy(ann);
    return 0;
}
