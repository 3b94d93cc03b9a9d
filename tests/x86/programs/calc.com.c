/* A line interpreter, as a small BASIC is: it reads the script named on its command
 * line and runs it line by line. "LET v = expr" sets one of the variables A-Z,
 * "PRINT expr[, expr...]" writes the values, "REM" is a comment; expressions have
 * + - * / % with the usual precedence, unary minus and parentheses on 16-bit integers.
 * Everything goes to standard output (handle 1); a bad line or a division by zero is
 * told with its line number and the run goes on. The return code is the errors' count. */

static int vars[26];
static char *p;
static int failed;
static char out[128];
static int outlen;

flush()
{
  if (outlen) write(1, out, outlen);
  outlen = 0;
}

put(c)
int c;
{
  if (outlen == sizeof(out)) flush();
  out[outlen++] = c;
}

puts_(s)
char *s;
{
  while (*s) put(*s++);
}

put_number(n)
int n;
{
  char digits[8];
  int k = 0;
  unsigned u;
  if (n < 0) { put('-'); u = -n; } else u = n;
  do { digits[k++] = '0' + u % 10; u /= 10; } while (u);
  while (k) put(digits[--k]);
}

blanks()
{
  while (*p == ' ' || *p == '\t') ++p;
}

upper(c)
int c;
{
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

int expr();

int factor()
{
  int v;
  blanks();
  if (*p == '(') {
    ++p;
    v = expr();
    blanks();
    if (*p == ')') ++p; else failed = 1;
    return v;
  }
  if (*p == '-') { ++p; return -factor(); }
  if (*p >= '0' && *p <= '9') {
    v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    return v;
  }
  if (upper(*p) >= 'A' && upper(*p) <= 'Z') return vars[upper(*p++) - 'A'];
  failed = 1;
  return 0;
}

int term()
{
  int v, r, op;
  v = factor();
  for (;;) {
    blanks();
    op = *p;
    if (op != '*' && op != '/' && op != '%') return v;
    ++p;
    r = factor();
    if (op == '*') v = v * r;
    else if (r == 0) { failed = 2; return 0; }
    else if (op == '/') v = v / r;
    else v = v % r;
  }
}

int expr()
{
  int v, op;
  v = term();
  for (;;) {
    blanks();
    op = *p;
    if (op != '+' && op != '-') return v;
    ++p;
    if (op == '+') v = v + term(); else v = v - term();
  }
}

/* Whether the line starts with the word (any case); p moves past it. */
word(w)
char *w;
{
  char *q = p;
  while (*w) if (upper(*q++) != *w++) return 0;
  if (upper(*q) >= 'A' && upper(*q) <= 'Z') return 0;
  p = q;
  return 1;
}

run_line(number)
int number;
{
  int v, name;
  failed = 0;
  blanks();
  if (*p == 0 || word("REM")) return 0;
  if (word("LET")) {
    blanks();
    name = upper(*p);
    if (name < 'A' || name > 'Z') failed = 1;
    else {
      ++p;
      blanks();
      if (*p++ != '=') failed = 1;
      else {
        v = expr();
        if (!failed) vars[name - 'A'] = v;
      }
    }
  } else if (word("PRINT")) {
    for (;;) {
      v = expr();
      if (failed) break;
      put_number(v);
      blanks();
      if (*p != ',') break;
      ++p;
      put(' ');
    }
    if (!failed) puts_("\r\n");
  } else
    failed = 1;
  blanks();
  if (!failed && *p) failed = 1;
  if (!failed) return 0;
  puts_(failed == 2 ? "division by zero in line " : "error in line ");
  put_number(number);
  puts_("\r\n");
  return 1;
}

static char text[4096];

main(argc, argv)
int argc;
char **argv;
{
  int fd, n, i, number, errors;
  char *line;
  if (argc < 2) { puts_("usage: CALC script\r\n"); flush(); return 255; }
  fd = open(argv[1], 0);
  if (fd < 0) { puts_("cannot open "); puts_(argv[1]); puts_("\r\n"); flush(); return 255; }
  n = read(fd, text, sizeof(text) - 1);
  close(fd);
  if (n < 0) n = 0;
  text[n] = 0;
  errors = 0;
  number = 1;
  line = text;
  for (i = 0; i <= n; ++i) {
    if (text[i] == '\r') text[i] = 0;
    if (text[i] == '\n' || i == n) {
      text[i] = 0;
      p = line;
      errors += run_line(number++);
      line = text + i + 1;
    }
  }
  flush();
  return errors;
}
