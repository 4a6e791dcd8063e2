// Reads the agent's tree reply as its text arrives, and calls
// onRow(name, path, isDir, depth) for each entry in the reply's order (a folder
// before its contents). A large project's reply is tens of megabytes: the first
// rows are known from its first kilobytes, long before the whole reply could be
// parsed at once.
//
// The reply is a JSON array of nodes {name, path, is_dir, size, children?}, or null
// for an empty folder; a node's row is complete once its `children` begin or the
// node ends. Anything that is not JSON throws.

const QUOTE = 34, BACKSLASH = 92, OPEN_OBJECT = 123, CLOSE_OBJECT = 125;
const OPEN_ARRAY = 91, CLOSE_ARRAY = 93, COMMA = 44, COLON = 58;
// {"name":"…","path":"…","is_dir":…,"size":N followed by ,"children":[ or by }
const AGENT_NODE = /\{"name":"((?:[^"\\]|\\.)*)","path":"((?:[^"\\]|\\.)*)","is_dir":(true|false),"size":\d+(?:(,"children":\[)|\})/y;
const isSpace = (c) => c === 32 || c === 10 || c === 13 || c === 9;
const ends = (c) => c === COMMA || c === CLOSE_OBJECT || c === CLOSE_ARRAY || isSpace(c);

export class TreeRowsParser {
  constructor(onRow) {
    this.onRow = onRow;
    this.text = '';
    this.stack = [];  // open arrays and objects, innermost last
    this.nodeDepth = 0;  // open node objects
    this.values = 0;  // top-level values seen
  }

  push(chunk) {
    this.text = this.text + chunk;
    const used = this.scan(false);
    this.text = this.text.slice(used);
  }

  end() {
    this.scan(true);
    if (this.stack.length || this.values !== 1) throw new Error('the tree reply ended early');
  }

  // Consumes every complete token; returns how much of this.text it used.
  scan(final) {
    const { text } = this;
    let at = 0;
    for (;;) {
      while (at < text.length && isSpace(text.charCodeAt(at))) at++;
      if (at >= text.length) return at;
      const c = text.charCodeAt(at);
      const top = this.stack[this.stack.length - 1];
      if (c === QUOTE) {
        const close = closingQuote(text, at);
        if (close < 0) {
          if (final) throw new Error('the tree reply ended inside a string');
          return at;
        }
        const raw = text.slice(at + 1, close);
        this.string(top, raw.includes('\\') ? JSON.parse(text.slice(at, close + 1)) : raw);
        at = close + 1;
      } else if (c === OPEN_OBJECT) {
        if (top?.array && top.nodes && this.wholeNode(text, at)) {
          at = AGENT_NODE.lastIndex;
          continue;
        }
        this.value(top);
        const node = !top || (top.array && top.nodes);
        if (node) this.nodeDepth++;
        this.stack.push({ array: false, node, key: null, expectKey: true, name: '', path: '', isDir: false, shown: false });
        at++;
      } else if (c === CLOSE_OBJECT) {
        if (!top || top.array) throw new Error('the tree reply is not JSON');
        this.stack.pop();
        if (top.node) {
          this.showRow(top);
          this.nodeDepth--;
        }
        at++;
      } else if (c === OPEN_ARRAY) {
        this.value(top);
        // The nodes: the reply itself, or a node's children.
        this.stack.push({ array: true, nodes: !top || (top.node && top.key === 'children') });
        at++;
      } else if (c === CLOSE_ARRAY) {
        if (!top || !top.array) throw new Error('the tree reply is not JSON');
        this.stack.pop();
        at++;
      } else if (c === COMMA) {
        if (top && !top.array) top.expectKey = true;
        at++;
      } else if (c === COLON) {
        at++;
      } else {
        // A number, true, false or null: up to the next delimiter.
        let stop = at;
        while (stop < text.length && !ends(text.charCodeAt(stop))) stop++;
        if (stop >= text.length && !final) return at;
        const word = text.slice(at, stop);
        if (!/^(true|false|null|-?\d+(\.\d+)?([eE][+-]?\d+)?)$/.test(word)) throw new Error('the tree reply is not JSON');
        this.value(top);
        if (top && top.node && top.key === 'is_dir') top.isDir = word === 'true';
        at = stop;
      }
    }
  }

  // A node written as the agent writes it, up to its children or its end, read at
  // once (most of a large reply); false when the text at `at` is not one whole
  // such node (another form, or cut by the chunk's end): the tokens are then read
  // one by one.
  wholeNode(text, at) {
    AGENT_NODE.lastIndex = at;
    const found = AGENT_NODE.exec(text);
    if (!found) return false;
    const [, rawName, rawPath, dir, children] = found;
    const name = rawName.includes('\\') ? JSON.parse('"' + rawName + '"') : rawName;
    const path = rawPath.includes('\\') ? JSON.parse('"' + rawPath + '"') : rawPath;
    const isDir = dir === 'true';
    if (!children) {
      this.onRow(name, path, isDir, this.nodeDepth);
      return true;
    }
    this.nodeDepth++;
    this.stack.push(
      { array: false, node: true, key: 'children', expectKey: false, name, path, isDir, shown: true },
      { array: true, nodes: true },
    );
    this.onRow(name, path, isDir, this.nodeDepth - 1);
    return true;
  }

  // A value begins inside `top` (undefined at the top level).
  value(top) {
    if (!top) this.values++;
    else if (!top.array && top.expectKey) throw new Error('the tree reply is not JSON');
  }

  string(top, value) {
    if (top && !top.array && top.expectKey) {
      top.key = value;
      top.expectKey = false;
      // A folder's row comes before its contents.
      if (top.node && value === 'children') this.showRow(top);
      return;
    }
    this.value(top);
    if (!top?.node) return;
    if (top.key === 'name') top.name = value;
    else if (top.key === 'path') top.path = value;
  }

  showRow(node) {
    if (node.shown) return;
    node.shown = true;
    this.onRow(node.name, node.path, node.isDir, this.nodeDepth - 1);
  }
}

// The index of the quote that closes the string opening at `open`, or -1 when
// the text ends first. A quote after an odd run of backslashes is escaped.
function closingQuote(text, open) {
  let at = open;
  for (;;) {
    at = text.indexOf('"', at + 1);
    if (at < 0) return -1;
    let slashes = 0;
    while (text.charCodeAt(at - 1 - slashes) === BACKSLASH) slashes++;
    if (slashes % 2 === 0) return at;
  }
}
