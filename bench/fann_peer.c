/* The benchmark peer: FANN 2.2 (floatfann) trained incrementally on data
 * read once into memory, with the activation that equals ours at gain 1.
 *
 * Usage: fann-peer DATA EPOCHS RATE MOMENTUM INPUTS [HIDDEN...] OUTPUTS
 * RATE is our learning rate: FANN halves the output error of symmetric
 * activations, so it is given twice that rate for the same step.
 * Prints one line: the time per epoch and per sample, and the connections
 * of FANN's network, bias neurons included. */
#include <floatfann.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    if (argc < 7) {
        fprintf(stderr, "usage: fann-peer DATA EPOCHS RATE MOMENTUM INPUTS [HIDDEN...] OUTPUTS\n");
        return 2;
    }
    const int epochs = atoi(argv[2]);
    unsigned layers[8];
    const unsigned layerCount = (unsigned)(argc - 5);
    if (layerCount > 8) {
        return 2;
    }
    for (unsigned i = 0; i < layerCount; ++i) {
        layers[i] = (unsigned)atoi(argv[5 + i]);
    }
    struct fann_train_data* data = fann_read_train_from_file(argv[1]);
    if (!data) {
        return 1;
    }
    struct fann* ann = fann_create_standard_array(layerCount, layers);
    fann_set_activation_function_hidden(ann, FANN_SIGMOID_SYMMETRIC);
    fann_set_activation_function_output(ann, FANN_SIGMOID_SYMMETRIC);
    fann_set_activation_steepness_hidden(ann, 0.5f);
    fann_set_activation_steepness_output(ann, 0.5f);
    fann_set_training_algorithm(ann, FANN_TRAIN_INCREMENTAL);
    fann_set_learning_rate(ann, 2.0f * (float)atof(argv[3]));
    fann_set_learning_momentum(ann, (float)atof(argv[4]));

    /* Untimed epochs on a copy first, as our timer does: doubling in number
       until one round lasts 50 ms, so that the processor runs at full speed. */
    struct fann* warm_up = fann_copy(ann);
    for (int rounds = 1;; rounds *= 2) {
        const double warm_start = now();
        for (int e = 0; e < rounds; ++e) {
            fann_train_epoch(warm_up, data);
        }
        if (now() - warm_start >= 0.05) {
            break;
        }
    }
    fann_destroy(warm_up);

    float error = 0;
    const double start = now();
    for (int e = 0; e < epochs; ++e) {
        error = fann_train_epoch(ann, data);
    }
    const double perEpoch = (now() - start) / epochs;
    printf("epoch_seconds=%.9f sample_seconds=%.9g connections=%u samples=%u final_error=%g\n",
           perEpoch, perEpoch / fann_length_train_data(data), fann_get_total_connections(ann),
           fann_length_train_data(data), (double)error);
    fann_destroy(ann);
    fann_destroy_train(data);
    return 0;
}
