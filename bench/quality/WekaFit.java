// Fits Weka's MultilayerPerceptron on a training ARFF whose last attribute
// is the target, scores it on a test ARFF and prints one JSON object: the
// accuracy (a nominal class) or the mean squared error in the data's units
// (a numeric target), and the seconds of buildClassifier alone.
//
// The classifier has Weka's defaults (-L 0.3 -M 0.2 -N 500 -V 0 -E 20, inputs
// normalised to -1 ... 1, a numeric target normalised too) but for -H, one
// hidden layer of H units, and -S, the seed of its first weights. It is the
// model that "java weka.classifiers.functions.MultilayerPerceptron -t TRAIN
// -T TEST -H H -S SEED" builds; this program only times the fit alone and
// keeps the predictions' full precision (the command line prints the root
// mean squared error to 4 decimals).
//
// Usage: java -cp weka.jar:DIR WekaFit TRAIN.arff TEST.arff H SEED
import weka.classifiers.functions.MultilayerPerceptron;
import weka.core.Instance;
import weka.core.Instances;
import weka.core.converters.ConverterUtils.DataSource;

public class WekaFit {
    public static void main(String[] args) throws Exception {
        if (args.length != 4) {
            System.err.println("usage: WekaFit TRAIN.arff TEST.arff H SEED");
            System.exit(2);
        }
        Instances train = DataSource.read(args[0]);
        Instances test = DataSource.read(args[1]);
        train.setClassIndex(train.numAttributes() - 1);
        test.setClassIndex(test.numAttributes() - 1);
        if (!train.equalHeaders(test)) {
            System.err.println("the training and test files differ in their attributes");
            System.exit(1);
        }
        MultilayerPerceptron mlp = new MultilayerPerceptron();
        mlp.setOptions(new String[] {"-H", args[2], "-S", args[3]});
        long start = System.nanoTime();
        mlp.buildClassifier(train);
        double seconds = (System.nanoTime() - start) / 1e9;
        boolean nominal = train.classAttribute().isNominal();
        double sum = 0;
        for (int i = 0; i < test.numInstances(); i++) {
            Instance row = test.instance(i);
            double predicted = mlp.classifyInstance(row);
            if (nominal) {
                sum += predicted == row.classValue() ? 1 : 0;
            } else {
                double error = predicted - row.classValue();
                sum += error * error;
            }
        }
        double score = sum / test.numInstances();
        System.out.println(String.format(java.util.Locale.ROOT,
            "{\"fit_seconds\": %.6f, \"%s\": %.17g, \"options\": \"%s\"}", seconds,
            nominal ? "accuracy" : "mse", score, String.join(" ", mlp.getOptions()).trim()));
    }
}
