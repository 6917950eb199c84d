//! Expressions with operators by precedence: prefix, infix and postfix
//! operators with binding powers over an operand parser.
//!
//! The operators are tried in the order they were added. After an
//! operand, the postfix and then the infix operators are tried; before
//! one, the prefix operators. Whatever they looked for and did not find
//! is recorded as expected there, so that an error after a complete
//! operand lists the operators that could have followed, and an error
//! where an operand is missing lists the prefix operators beside what
//! the operand parser expected.
//!
//! The expression is read with explicit stacks rather than by recursion,
//! so that a long chain of operators cannot overflow the thread's stack;
//! only the operand parser (for parentheses, say) recurses.

use std::fmt;

use crate::combinators::{attempt, Tried};
use crate::error::Result;
use crate::location::Position;
use crate::parser;
use crate::stream::Gulm;

/// How an infix operator groups with others of the same binding power.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Assoc {
    /// `a - b - c` is `(a - b) - c`.
    Left,
    /// `a ^ b ^ c` is `a ^ (b ^ c)`.
    Right,
}

type Matcher<'a, I> = Box<dyn Fn(&mut Gulm<I>) -> Result<()> + 'a>;
type Unary<'a, T> = Box<dyn Fn(T) -> core::result::Result<T, String> + 'a>;
type Binary<'a, T> = Box<dyn Fn(T, T) -> core::result::Result<T, String> + 'a>;

/// The operators of an expression grammar, for [`precedence`]: each with
/// the parser that reads it, its binding power (higher binds tighter)
/// and how it combines its operands.
///
/// Binding powers compare across kinds. Where a prefix and an infix
/// operator of the same power meet, as in `-a * b`, the prefix one
/// applies first, unless the infix one is right-associative (`-a ^ b` is
/// `-(a ^ b)`); a postfix operator after an infix one of the same power
/// applies to the whole (`a * b !` is `(a * b)!`). The `try_` forms
/// combine with a function that may refuse its operands: its message
/// becomes an error at the operator.
///
/// A table is built once and can serve any number of parses.
pub struct Operators<'a, I, T> {
    prefix: Vec<(Matcher<'a, I>, u32, Unary<'a, T>)>,
    infix: Vec<(Matcher<'a, I>, u32, u32, Binary<'a, T>)>,
    postfix: Vec<(Matcher<'a, I>, u32, Unary<'a, T>)>,
}

impl<'a, I, T> Default for Operators<'a, I, T> {
    fn default() -> Self {
        Operators { prefix: Vec::new(), infix: Vec::new(), postfix: Vec::new() }
    }
}

impl<I, T> fmt::Debug for Operators<'_, I, T> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_struct("Operators")
            .field("prefix", &self.prefix.len())
            .field("infix", &self.infix.len())
            .field("postfix", &self.postfix.len())
            .finish()
    }
}

/// The left power of an operator of binding power `power`, above the 0
/// that stands for the end of the expression; the right power is this or
/// one more.
fn level(power: u16) -> u32 {
    2 * u32::from(power) + 2
}

fn matcher<'a, I, R>(op: impl Fn(&mut Gulm<I>) -> Result<R> + 'a) -> Matcher<'a, I> {
    Box::new(move |i| op(i).map(|_| ()))
}

impl<'a, I, T> Operators<'a, I, T> {
    /// A table without operators: [`precedence`] then reads one operand.
    pub fn new() -> Self {
        Operators::default()
    }

    /// A prefix operator read by `op`, of binding power `power`, applied
    /// by `apply`.
    pub fn prefix<R>(
        self,
        op: impl Fn(&mut Gulm<I>) -> Result<R> + 'a,
        power: u16,
        apply: impl Fn(T) -> T + 'a,
    ) -> Self {
        self.try_prefix(op, power, move |x| Ok(apply(x)))
    }

    /// A prefix operator whose `apply` may fail with a message.
    pub fn try_prefix<R>(
        mut self,
        op: impl Fn(&mut Gulm<I>) -> Result<R> + 'a,
        power: u16,
        apply: impl Fn(T) -> core::result::Result<T, String> + 'a,
    ) -> Self {
        self.prefix.push((matcher(op), level(power) + 1, Box::new(apply)));
        self
    }

    /// An infix operator read by `op`, of binding power `power`, grouping
    /// as `assoc` says, applied by `apply` to the operands on its left
    /// and right.
    pub fn infix<R>(
        self,
        op: impl Fn(&mut Gulm<I>) -> Result<R> + 'a,
        assoc: Assoc,
        power: u16,
        apply: impl Fn(T, T) -> T + 'a,
    ) -> Self {
        self.try_infix(op, assoc, power, move |a, b| Ok(apply(a, b)))
    }

    /// An infix operator whose `apply` may fail with a message.
    pub fn try_infix<R>(
        mut self,
        op: impl Fn(&mut Gulm<I>) -> Result<R> + 'a,
        assoc: Assoc,
        power: u16,
        apply: impl Fn(T, T) -> core::result::Result<T, String> + 'a,
    ) -> Self {
        let p = level(power);
        let (left, right) = match assoc {
            Assoc::Left => (p, p + 1),
            Assoc::Right => (p + 1, p),
        };
        self.infix.push((matcher(op), left, right, Box::new(apply)));
        self
    }

    /// A postfix operator read by `op`, of binding power `power`, applied
    /// by `apply`.
    pub fn postfix<R>(
        self,
        op: impl Fn(&mut Gulm<I>) -> Result<R> + 'a,
        power: u16,
        apply: impl Fn(T) -> T + 'a,
    ) -> Self {
        self.try_postfix(op, power, move |x| Ok(apply(x)))
    }

    /// A postfix operator whose `apply` may fail with a message.
    pub fn try_postfix<R>(
        mut self,
        op: impl Fn(&mut Gulm<I>) -> Result<R> + 'a,
        power: u16,
        apply: impl Fn(T) -> core::result::Result<T, String> + 'a,
    ) -> Self {
        self.postfix.push((matcher(op), level(power), Box::new(apply)));
        self
    }
}

/// An operator read and waiting for its right operand.
enum Pending {
    Prefix(usize, u32, Position),
    Infix(usize, u32, Position),
}

impl Pending {
    fn right_power(&self) -> u32 {
        match *self {
            Pending::Prefix(_, power, _) | Pending::Infix(_, power, _) => power,
        }
    }
}

/// An expression: operands read by `operand`, joined and surrounded by
/// the operators of `operators`, combined by their binding powers.
///
/// It fails with the operand parser's error where an operand is missing
/// (at the start, or after an operator), with what the prefix operators
/// expected there too, and with an operator parser's error when one fails
/// after consuming input. It ends after the last operand and the postfix
/// operators after it; what follows is for the caller, and an error there
/// lists the operators that could have come. An error of a `try_`
/// operator's function stands at the operator.
///
/// ```
/// use gulm::precedence::{precedence, Assoc, Operators};
/// use gulm::{char_, eof, integer, label, Gulm, Result};
///
/// fn op(c: char) -> impl Fn(&mut Gulm<&str>) -> Result<char> {
///     move |i| char_(i, c)
/// }
///
/// let operators = Operators::new()
///     .prefix(op('-'), 3, |x: i64| -x)
///     .infix(op('+'), Assoc::Left, 1, |a, b| a + b)
///     .infix(op('-'), Assoc::Left, 1, |a, b| a - b)
///     .infix(op('*'), Assoc::Left, 2, |a, b| a * b)
///     .try_infix(op('/'), Assoc::Left, 2, |a, b| a.checked_div(b).ok_or_else(|| "division by zero".to_string()))
///     .infix(op('^'), Assoc::Right, 4, |a, b| a.pow(b as u32))
///     .postfix(op('!'), 5, |x| (1..=x).product());
/// let number = |i: &mut Gulm<&str>| label(i, "number", integer::<_, i64>);
/// let eval = |text| precedence(&mut Gulm::new(text), number, &operators).map_err(|e| e.to_string());
///
/// assert_eq!(eval("1+2*3"), Ok(7));
/// assert_eq!(eval("10-4-3"), Ok(3));
/// assert_eq!(eval("2^3^2"), Ok(512));
/// assert_eq!(eval("-2^2"), Ok(-4));
/// assert_eq!(eval("-3!"), Ok(-6));
/// assert_eq!(eval("2*3!"), Ok(12));
/// assert_eq!(eval("1+*2"), Err("1:3: integer: expected `-` or number, found `*`".to_string()));
/// assert_eq!(eval("7/0"), Err("1:2: precedence: division by zero".to_string()));
///
/// let mut input = Gulm::new("1+2)");
/// assert_eq!(precedence(&mut input, number, &operators), Ok(3));
/// let error = eof(&mut input).unwrap_err();
/// assert_eq!(error.to_string(), "1:4: eof: expected `!`, `+`, `-`, `*`, `/`, `^` or end of input, found `)`");
/// ```
#[parser(raw)]
pub fn precedence<I, T>(
    input: &mut Gulm<I>,
    mut operand: impl FnMut(&mut Gulm<I>) -> Result<T>,
    operators: &Operators<'_, I, T>,
) -> Result<T> {
    run(input, &mut operand, operators)
}

/// The body of [`precedence`], outside the parser function so that its
/// calls under `?` take the input as written.
fn run<I, T>(
    input: &mut Gulm<I>,
    operand: &mut impl FnMut(&mut Gulm<I>) -> Result<T>,
    operators: &Operators<'_, I, T>,
) -> Result<T> {
    let mut values: Vec<T> = Vec::new();
    let mut pending: Vec<Pending> = Vec::new();
    // Where an infix operator matched the empty text, and how many
    // operators were pending before it.
    let mut empty_infix: Option<(usize, usize)> = None;
    'operand: loop {
        // Prefix operators, then an operand.
        'prefix: loop {
            let at = input.position();
            for (k, (op, power, _)) in operators.prefix.iter().enumerate() {
                if let Tried::Matched(()) = attempt(input, &mut |i: &mut Gulm<I>| op(i))? {
                    pending.push(Pending::Prefix(k, *power, at));
                    // An operator that matches the empty text is taken once.
                    if input.position().offset == at.offset {
                        break 'prefix;
                    }
                    continue 'prefix;
                }
            }
            break;
        }
        values.push(operand(input)?);
        // An infix operator and an operand (with its prefix operators)
        // that all matched the empty text would do so forever: the
        // expression ends before them.
        if let Some((offset, before)) = empty_infix.take() {
            if input.position().offset == offset {
                values.pop();
                pending.truncate(before);
                reduce(input, operators, &mut values, &mut pending, 0)?;
                break;
            }
        }
        // Postfix operators, then an infix one or the end.
        'postfix: loop {
            let at = input.position();
            for (op, power, apply) in operators.postfix.iter() {
                if let Tried::Matched(()) = attempt(input, &mut |i: &mut Gulm<I>| op(i))? {
                    reduce(input, operators, &mut values, &mut pending, *power)?;
                    let x = values.pop().expect("an operand before a postfix operator");
                    values.push(applied(input, at, apply(x))?);
                    if input.position().offset == at.offset {
                        break 'postfix;
                    }
                    continue 'postfix;
                }
            }
            break;
        }
        let at = input.position();
        for (k, (op, left, right, _)) in operators.infix.iter().enumerate() {
            if let Tried::Matched(()) = attempt(input, &mut |i: &mut Gulm<I>| op(i))? {
                reduce(input, operators, &mut values, &mut pending, *left)?;
                if input.position().offset == at.offset {
                    empty_infix = Some((at.offset, pending.len()));
                }
                pending.push(Pending::Infix(k, *right, at));
                continue 'operand;
            }
        }
        reduce(input, operators, &mut values, &mut pending, 0)?;
        break;
    }
    // Every operator read has been applied: one value is left.
    Ok(values.pop().expect("one operand more than infix operators"))
}

/// Applies the pending operators that bind tighter than an operator of
/// left power `power` that comes next (0: the end).
fn reduce<I, T>(
    input: &mut Gulm<I>,
    operators: &Operators<'_, I, T>,
    values: &mut Vec<T>,
    pending: &mut Vec<Pending>,
    power: u32,
) -> Result<()> {
    while pending.last().map_or(false, |p| p.right_power() > power) {
        let value = match pending.pop() {
            Some(Pending::Prefix(k, _, at)) => {
                let x = values.pop().expect("an operand after a prefix operator");
                applied(input, at, (operators.prefix[k].2)(x))?
            }
            Some(Pending::Infix(k, _, at)) => {
                let b = values.pop().expect("an operand after an infix operator");
                let a = values.pop().expect("an operand before an infix operator");
                applied(input, at, (operators.infix[k].3)(a, b))?
            }
            None => break,
        };
        values.push(value);
    }
    Ok(())
}

/// The value of an operator's function, or its refusal as an error at
/// the operator.
fn applied<I, T>(input: &mut Gulm<I>, at: Position, value: core::result::Result<T, String>) -> Result<T> {
    value.map_err(|message| input.fail(at, "precedence", message))
}

#[cfg(test)]
mod tests {
    use super::*;
    use crate::{alpha, char_, tag, ws};

    /// Operators of power 1 on every side, so that only associativity and
    /// kind decide: `+` left, `^` right, prefix `-` and postfix `!`; `*`
    /// of power 2 between them; `->` for an operator read in two steps.
    fn table<'a>() -> Operators<'a, &'a str, String> {
        let op = |c: char| move |i: &mut Gulm<&'a str>| char_(i, c);
        Operators::new()
            .prefix(op('-'), 1, |x| format!("(-{x})"))
            .infix(op('+'), Assoc::Left, 1, |a, b| format!("({a}+{b})"))
            .infix(op('^'), Assoc::Right, 1, |a, b| format!("({a}^{b})"))
            .infix(op('*'), Assoc::Left, 2, |a, b| format!("({a}*{b})"))
            .infix(|i: &mut Gulm<&'a str>| tag(i, "->"), Assoc::Right, 0, |a, b| format!("({a}->{b})"))
            .postfix(op('!'), 1, |x| format!("({x}!)"))
    }

    fn name(i: &mut Gulm<&str>) -> Result<String> {
        alpha(i).map(String::from)
    }

    #[test]
    fn equal_powers_group_by_associativity_and_kind() {
        let operators = table();
        let cases = [
            ("a+b+c", "((a+b)+c)"),
            ("a^b^c", "(a^(b^c))"),
            ("a+b^c", "(a+(b^c))"),
            ("a^b+c", "(a^(b+c))"),
            ("-a+b", "((-a)+b)"),
            ("-a^b", "(-(a^b))"),
            ("a+b!", "((a+b)!)"),
            ("-a!", "((-a)!)"),
            ("--a", "(-(-a))"),
            ("a!!", "((a!)!)"),
            ("a+b*c+d", "((a+(b*c))+d)"),
            ("-a*b", "(-(a*b))"),
            ("a->b->c+d", "(a->(b->(c+d)))"),
            ("a", "a"),
        ];
        for (text, tree) in cases {
            let mut input = Gulm::new(text);
            assert_eq!(precedence(&mut input, name, &operators), Ok(tree.to_string()), "{text}");
            assert_eq!(input.rest(), "", "{text}");
        }
    }

    #[test]
    fn errors_name_the_operand_or_operator_expected() {
        let operators = table();
        let cases = [
            ("", "1:1: alpha: expected `-` or letter, found end of input", 0),
            ("a+", "1:3: alpha: expected `-` or letter, found end of input", 2),
            ("a+-", "1:4: alpha: expected `-` or letter, found end of input", 3),
            // After a whole expression, what follows is the caller's.
            ("a-b", "1:2: eof: expected `!`, `+`, `^`, `*`, `->` or end of input, found `-b`", 1),
            ("a!-", "1:3: eof: expected `!`, `+`, `^`, `*`, `->` or end of input, found `-`, then end of input", 2),
        ];
        for (text, message, offset) in cases {
            let mut input = Gulm::new(text);
            let result = precedence(&mut input, name, &operators).and_then(|_| crate::eof(&mut input));
            assert_eq!(result.unwrap_err().to_string(), message, "{text}");
            assert_eq!(input.position().offset, offset, "{text}");
        }
    }

    #[test]
    fn an_operator_that_fails_half_way_is_an_error_and_blanks_back_off() {
        let arrow = |i: &mut Gulm<&str>| {
            ws(i)?;
            char_(i, '-')?;
            char_(i, '>')
        };
        let spaced = Operators::new().infix(arrow, Assoc::Right, 1, |a: String, b| format!("({a}->{b})"));
        let operand = |i: &mut Gulm<&str>| {
            ws(i)?;
            name(i)
        };
        let mut input = Gulm::new("a -> b ;");
        assert_eq!(precedence(&mut input, operand, &spaced), Ok("(a->b)".to_string()));
        assert_eq!(input.rest(), " ;");
        // `-` alone is a half-read `->`.
        let error = precedence(&mut Gulm::new("a -x"), operand, &spaced).unwrap_err();
        assert_eq!(error.to_string(), "1:4: char_: expected `>`, found `x`");
        let error = precedence(&mut Gulm::new("a -> "), operand, &spaced).unwrap_err();
        assert_eq!(error.to_string(), "1:6: alpha: expected letter, found end of input");
    }

    #[test]
    fn operators_that_match_the_empty_text_end() {
        let nothing = |i: &mut Gulm<&str>| ws(i);
        let operators = Operators::new()
            .prefix(nothing, 1, |x: String| format!("(~{x})"))
            .infix(nothing, Assoc::Left, 1, |a, b| format!("({a} {b})"))
            .postfix(nothing, 1, |x| format!("({x}!)"));
        let maybe = |i: &mut Gulm<&str>| crate::optional(i, alpha).map(|c| c.map_or(String::new(), String::from));
        // Each empty match is taken once where it stands; the expression
        // ends before an infix operator and an operand that both matched
        // nothing, which add no operand of their own.
        for (text, tree, rest) in [("a b;", "(((((~a)!)!) (~b))!)", ";"), ("a;", "((~a)!)", ";"), ("", "((~)!)", "")] {
            let mut input = Gulm::new(text);
            assert_eq!(precedence(&mut input, maybe, &operators), Ok(tree.to_string()), "{text}");
            assert_eq!(input.rest(), rest, "{text}");
        }
    }

    #[test]
    fn long_chains_need_no_stack() {
        let chain = "1^".repeat(200_000) + "1";
        let negated = "-".repeat(200_001) + "1";
        let operators = Operators::new().prefix(|i: &mut Gulm<&str>| char_(i, '-'), 2, |x: i64| -x).infix(
            |i: &mut Gulm<&str>| char_(i, '^'),
            Assoc::Right,
            1,
            |a, b| a.max(b) + 1,
        );
        let one = |i: &mut Gulm<&str>| char_(i, '1').map(|_| 0i64);
        assert_eq!(precedence(&mut Gulm::new(chain.as_str()), one, &operators), Ok(200_000));
        assert_eq!(precedence(&mut Gulm::new(negated.as_str()), one, &operators), Ok(0));
    }
}
