// The root of the project this tab has open, or null before one opens. Apart from
// project-open.js, which opens projects, because the tree and the model select
// only read it and project-open.js uses both.
let openRoot = null;

export const openProjectRoot = () => openRoot;

export function noteOpenProjectRoot(root) {
  openRoot = root;
}
