# Fits R's nnet on a split's train.csv, scores it on test.csv and prints one
# JSON object: the accuracy (class sets) or the mean squared error in the
# data's units (regression: each output and their mean), and the seconds of
# nnet() alone.
#
# nnet's defaults (maxit = 100, decay = 0, rang = 0.7, BFGS) with size = H,
# on inputs standardised with the training set's mean and standard deviation
# (a constant column's deviation taken as 1, so it stays 0 rather than
# becoming NaN). A class target is a factor (one logistic output for two
# classes, softmax outputs for more); a regression uses linout = TRUE and its
# targets as they are (a matrix response for several). MaxNWts, a limit on
# the number of weights and not a quality setting, is raised to 10^6;
# trace = FALSE only silences the progress lines. set.seed(SEED) first.
#
# Usage: Rscript nnet_fit.R TRAIN.csv TEST.csv H SEED
suppressPackageStartupMessages(library(nnet))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 4) stop("usage: nnet_fit.R TRAIN.csv TEST.csv H SEED")
train <- read.csv(args[1], check.names = FALSE, stringsAsFactors = FALSE)
test <- read.csv(args[2], check.names = FALSE, stringsAsFactors = FALSE)
size <- as.integer(args[3])
seed <- as.integer(args[4])

inputs <- grep("^x[0-9]+$", names(train), value = TRUE)
is_class <- "class" %in% names(train)
targets <- if (is_class) "class" else grep("^y[0-9]+$", names(train), value = TRUE)

X <- as.matrix(train[, inputs])
Xt <- as.matrix(test[, inputs])
centre <- colMeans(X)
spread <- apply(X, 2, sd)
spread[!is.finite(spread) | spread == 0] <- 1
X <- scale(X, center = centre, scale = spread)
Xt <- scale(Xt, center = centre, scale = spread)

set.seed(seed)
if (is_class) {
  # The formula interface with a factor response, as nnet's documentation
  # has it: one logistic output (entropy) for two classes, softmax for more.
  frame <- data.frame(X)
  frame$class <- factor(train$class, levels = sort(unique(train$class)))
  start <- proc.time()[["elapsed"]]
  fit <- nnet(class ~ ., data = frame, size = size, MaxNWts = 1e6, trace = FALSE)
  seconds <- proc.time()[["elapsed"]] - start
  predicted <- predict(fit, data.frame(Xt), type = "class")
  result <- sprintf('{"fit_seconds": %.6f, "accuracy": %.17g, "iterations_limit": 100, "convergence": %d}',
                    seconds, mean(predicted == test$class), fit$convergence)
} else {
  Y <- as.matrix(train[, targets, drop = FALSE])
  Yt <- as.matrix(test[, targets, drop = FALSE])
  start <- proc.time()[["elapsed"]]
  fit <- nnet(X, Y, size = size, linout = TRUE, MaxNWts = 1e6, trace = FALSE)
  seconds <- proc.time()[["elapsed"]] - start
  predicted <- matrix(predict(fit, Xt), nrow = nrow(Xt))
  per_output <- colMeans((predicted - Yt)^2)
  result <- sprintf('{"fit_seconds": %.6f, "mse": %.17g, "mse_per_output": [%s], "iterations_limit": 100, "convergence": %d}',
                    seconds, mean(per_output), paste(sprintf("%.17g", per_output), collapse = ", "),
                    fit$convergence)
}
cat(result, "\n")
