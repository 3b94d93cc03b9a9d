@CLS
