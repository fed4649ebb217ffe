// Where the picture puts each palace: the fixed branch positions of the traditional square
// (巳 午 未 申 along the top, 寅 丑 子 亥 along the bottom), in the picture's 800-unit square,
// and the palaces that face a palace (三方四正).

import { BRANCHES } from "./state.js";

export const SIZE = 800;
export const CELL = SIZE / 4;
// Branch index -> [row, column].
const POSITIONS = [[3, 2], [3, 1], [3, 0], [2, 0], [1, 0], [0, 0], [0, 1], [0, 2], [0, 3], [1, 3], [2, 3], [3, 3]];

export function cellBox(branch) {
  const [row, column] = POSITIONS[BRANCHES.indexOf(branch)];
  return { x: column * CELL, y: row * CELL, width: CELL, height: CELL };
}

// The palace itself, its opposite and its two trines, as branch keys.
export function sanFangSiZheng(branch) {
  const index = BRANCHES.indexOf(branch);
  return { self: branch, opposite: BRANCHES[(index + 6) % 12],
           trines: [BRANCHES[(index + 4) % 12], BRANCHES[(index + 8) % 12]] };
}
